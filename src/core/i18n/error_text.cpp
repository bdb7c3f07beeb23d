/*
 * Turns failures into sentences for the user in two steps: an exception or error number is reduced
 * to an ErrorKind, and the kind picks a text that the translation tables render. For exceptions,
 * errorKindOf takes an Error's own kind and hands system codes to errnoKind, which FileError also
 * uses. What neither recognises becomes ErrorKind::other and gets the general sentence.
 */
#include "core/i18n/error_text.h"

#include "core/i18n/translations.h"

#include <boost/system/system_error.hpp>

#include <cerrno>
#include <new>
#include <system_error>

namespace kvr {

namespace {

// The sentences, in the translation group "errors".
TextKey textKey(ErrorKind kind)
{
    constexpr const char *g = "errors";
    // With no default case, a compiler that checks enum switches can warn when a new kind has no
    // sentence.
    switch (kind) {
    case ErrorKind::other: return {g, "操作失败，详情见日志"};
    // Here the subject is the whole sentence, which is why errorText checks it first.
    case ErrorKind::stated: return {g, "%1"};
    case ErrorKind::refused: return {g, "对方拒绝了连接"};
    case ErrorKind::unreachable: return {g, "无法连接到对方，请检查网络和地址"};
    case ErrorKind::reset: return {g, "连接被对方断开"};
    case ErrorKind::timedOut: return {g, "连接超时"};
    case ErrorKind::sendTimedOut: return {g, "对方长时间没有接收数据"};
    case ErrorKind::replyTimedOut: return {g, "等待对方回复超时"};
    case ErrorKind::noProgress: return {g, "传输长时间没有进展，已中断"};
    case ErrorKind::noAnswer: return {g, "服务器长时间没有响应，已中断"};
    case ErrorKind::closedEarly: return {g, "传输提前结束，文件不完整"};
    case ErrorKind::sizeMismatch: return {g, "收到的内容与文件大小不符"};
    case ErrorKind::cancelled: return {g, "请求已取消"};
    case ErrorKind::tls: return {g, "加密连接失败"};
    case ErrorKind::wrongPeer: return {g, "对方设备的证书与其身份不符，已拒绝连接"};
    case ErrorKind::connection: return {g, "连接出错"};
    case ErrorKind::rejected: return {g, "对方拒绝了请求"};
    case ErrorKind::unverified: return {g, "对方的青禾渡无法确认此消息来自本设备，已拒收；对方更新青禾渡后即可收下"};
    case ErrorKind::busy: return {g, "对方正忙，请稍后再试"};
    case ErrorKind::notFound: return {g, "找不到请求的文件或地址"};
    case ErrorKind::unauthorized: return {g, "用户名或密码错误"};
    case ErrorKind::forbidden: return {g, "没有访问权限"};
    case ErrorKind::notAllowed: return {g, "服务器不允许此操作"};
    case ErrorKind::exists: return {g, "网盘上已有同名文件"};
    case ErrorKind::folderExists: return {g, "网盘上已有同名文件夹"};
    case ErrorKind::serverError: return {g, "服务器出错，请稍后再试"};
    case ErrorKind::serverFull: return {g, "服务器存储空间不足"};
    case ErrorKind::storageDenied: return {g, "操作无权限，可能文件已过有效期或广域网设置秘钥有误"};
    case ErrorKind::peerFailed: return {g, "对方设备处理请求时出错"};
    case ErrorKind::badReply: return {g, "对方的回复无法读取"};
    case ErrorKind::tooLarge: return {g, "内容过大，超过对方设备可接收的 %1 KB"};
    case ErrorKind::diskFull: return {g, "本机磁盘空间不足"};
    case ErrorKind::noPermission: return {g, "没有读写该位置的权限"};
    case ErrorKind::fileMissing: return {g, "文件不存在或已被移动"};
    case ErrorKind::fileUnreadable: return {g, "无法读取文件 %1"};
    case ErrorKind::fileChanged: return {g, "文件在发送期间被修改，发送不完整"};
    case ErrorKind::fileError: return {g, "读写文件失败"};
    case ErrorKind::badName: return {g, "文件名无效"};
    case ErrorKind::database: return {g, "本地数据库出错"};
    case ErrorKind::settings: return {g, "设置文件无法读写"};
    case ErrorKind::badData: return {g, "数据格式有误，无法读取"};
    case ErrorKind::outOfMemory: return {g, "内存不足"};
    case ErrorKind::portInUse: return {g, "无法在端口 %1 上启动服务器：端口已被其他程序占用。"};
    case ErrorKind::portDenied: return {g, "无法在端口 %1 上启动服务器：没有使用这个端口的权限。"};
    case ErrorKind::serverNotStarted: return {g, "无法在端口 %1 上启动服务器，详情见日志。"};
    case ErrorKind::serverIdentity: return {g, "无法启动加密的服务器：本机的证书不可用，详情见日志。"};
    }
    // Reached for a value that no case names.
    return {g, "操作失败，详情见日志"};
}

// Whether a text holds a Chinese character (CJK unified ideographs).
bool hasChinese(const QString &text)
{
    // One character in the range is enough. Chinese punctuation lies outside it, as do rarer
    // characters stored as surrogate pairs.
    for (const QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

} // namespace

QString errorText(ErrorKind kind, const QString &subject)
{
    // A stated error shows its subject word for word, so a subject without Chinese, such as
    // "socket closed", gives way to the general sentence.
    if (kind == ErrorKind::stated && !hasChinese(subject))
        kind = ErrorKind::other;
    const QString text = t().text(textKey(kind));
    // QString::arg logs a warning when a text has no place marker, so it is called only where
    // there is one.
    return text.contains(QLatin1String("%1")) ? text.arg(subject) : text;
}

ErrorKind errnoKind(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    // EFBIG, a file beyond the permitted size, shares the sentence for a full disk or quota.
    case EFBIG: return ErrorKind::diskFull;
    case EACCES:
    case EPERM:
    case EROFS: return ErrorKind::noPermission;
    case ENOENT:
    // ENOTDIR means that a part of the path is not a folder, so nothing can exist below it.
    case ENOTDIR: return ErrorKind::fileMissing;
    case ENAMETOOLONG:
    case EILSEQ: return ErrorKind::badName;
    case ENOMEM: return ErrorKind::outOfMemory;
    case ECONNREFUSED: return ErrorKind::refused;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE: return ErrorKind::reset;
    case ETIMEDOUT: return ErrorKind::timedOut;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case EHOSTDOWN: return ErrorKind::unreachable;
    case ECANCELED: return ErrorKind::cancelled;
    case EIO: return ErrorKind::fileError;
    // FileError later turns this into fileError, while other callers keep the general kind.
    default: return ErrorKind::other;
    }
}

ErrorKind errorKindOf(const std::exception &error)
{
    // Asked first because an Error already carries its kind, so nothing has to be derived from a
    // code.
    if (const auto *own = dynamic_cast<const Error *>(&error))
        return own->errorKind();
    if (dynamic_cast<const std::bad_alloc *>(&error))
        return ErrorKind::outOfMemory;
    if (const auto *system = dynamic_cast<const std::system_error *>(&error)) {
        // The default condition translates a platform's own code to its portable errno value where
        // one exists. Other categories number their errors independently, so their values must not
        // be read as errno and fall through to the general kind.
        const std::error_condition condition = system->code().default_error_condition();
        if (condition.category() == std::generic_category())
            return errnoKind(condition.value());
    }
    // Boost's exception is not derived from std::system_error, so the cast above misses it and the
    // same steps are repeated with Boost's types.
    if (const auto *system = dynamic_cast<const boost::system::system_error *>(&error)) {
        const boost::system::error_condition condition = system->code().default_error_condition();
        if (condition.category() == boost::system::generic_category())
            return errnoKind(condition.value());
    }
    return ErrorKind::other;
}

QString errorText(const std::exception &error)
{
    const auto *own = dynamic_cast<const Error *>(&error);
    // Other exceptions have no subject. The kinds that errorKindOf can give them have no "%1" in
    // their sentences, so the empty text leaves no gap.
    return errorText(errorKindOf(error), own ? own->subject() : QString());
}

} // namespace kvr
