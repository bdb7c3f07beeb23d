/*
 * Keeps the list of transfers and turns one of them into a map for QML. The setters all go through
 * change, which edits a copy of the list and hands it to setState; entries are found by the record
 * id in their entity.
 */
#include "drive/transfer/pan_file_state.h"

namespace kvr {

QVariant toQmlValue(const PanFileState &state)
{
    QVariantMap map{{QStringLiteral("entity"), toJson(state.entity).toVariantMap()},
                    {QStringLiteral("percent"), state.percent},
                    {QStringLiteral("isUpload"), state.isUpload}};
    // The key is absent until a result is set, and the answer's data is not passed on.
    if (state.result)
        map.insert(
            QStringLiteral("result"),
            QVariantMap{{QStringLiteral("code"), state.result->code}, {QStringLiteral("msg"), state.result->msg}});
    return map;
}

void PanFileStateNotifier::addNewFile(const PanFileState &state)
{
    // An id already listed keeps its entry, with the progress and result it has so far.
    if (getPanFileState(state.entity.id))
        return;
    auto list = this->state();
    list.append(state);
    setState(list);
}

// For an unknown id nothing is edited and setState is not called.
template <class F>
void PanFileStateNotifier::change(qint64 id, F &&edit)
{
    auto list = state();
    for (auto &entry : list) {
        if (entry.entity.id == id) {
            edit(entry);
            setState(list);
            return;
        }
    }
}

void PanFileStateNotifier::setFilePercent(qint64 id, double fraction)
{
    change(id, [fraction](PanFileState &s) { s.percent = fraction; });
}

void PanFileStateNotifier::setFileResult(qint64 id, const Resp &resp)
{
    change(id, [&resp](PanFileState &s) { s.result = resp; });
}

void PanFileStateNotifier::setFileEntity(qint64 id, const PanLocalEntity &entity)
{
    change(id, [&entity](PanFileState &s) { s.entity = entity; });
}

std::optional<PanFileState> PanFileStateNotifier::getPanFileState(qint64 id) const
{
    for (const auto &entry : state()) {
        if (entry.entity.id == id)
            return entry;
    }
    return std::nullopt;
}

} // namespace kvr
