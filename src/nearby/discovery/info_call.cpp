/*
 * Builds the request that probes a known device and checks the reply against that same stored
 * record.
 */
#include "nearby/discovery/info_call.h"

#include "nearby/api_route.h"
#include "nearby/model/info_dto.h"

namespace kvr {

HttpRequest infoCall(const QString &target, bool https, const Device &known, const QString &ownFingerprint)
{
    HttpRequest request;
    request.url = target + QLatin1Char('?') + encodeQuery({{QStringLiteral("fingerprint"), ownFingerprint}});
    request.fingerprint = https ? known.fingerprint : QString();
    request.headers = {{"connection", "close"}};
    return request;
}

bool answersAs(const Device &known, const HttpResponse &response)
{
    try {
        const InfoDto info = fromJsonText<InfoDto>(response.body);
        // A missing fingerprint is read as empty, so it matches only a record whose own
        // fingerprint is empty; the did must agree too.
        return info.fingerprint.value_or(QString()) == known.fingerprint && info.did == known.did;
    } catch (const JsonError &) {
        return false;
    }
}

} // namespace kvr
