/*
 * Answers the help and version options from the raw arguments and leaves every other start to the
 * caller. The arguments are turned into strings and checked for a helper sub-command first, and
 * only then parsed. A returned exit code means the text has been printed; an empty result means
 * start-up goes on.
 */
#include "app/startup/command_line.h"

#include "core/shell/platform_flags.h"
#include "platform/linux/system_context_menus.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace kvr {

namespace {

void print(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

QString usage(const QString &program)
{
    return QStringLiteral("用法：%1 [选项] [autostart]\n"
                          "\n"
                          "青禾渡：在局域网内的设备之间传送文件、文字和剪贴板内容。\n"
                          "\n"
                          "选项：\n"
                          "  -h, --help      显示本帮助并退出\n"
                          "  --version       显示版本并退出\n"
                          "  -v, --verbose   日志记录所有级别的信息\n"
                          "\n"
                          "参数：\n"
                          "  autostart       登录系统后自动启动（由自启动项给出）；开启“静默自启”时只启动托盘服务\n")
        .arg(program);
}

} // namespace

std::optional<int> answerInformationOptions(int argc, char **argv)
{
    // Built by hand from argv, since no application object exists yet whose arguments() could be
    // asked.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // A sub-command's own arguments are paths and names, never options.
    if (args.size() < 2 || isHelperSubCommand(args.mid(1)))
        return std::nullopt;
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                  QStringLiteral("help"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("version"));
    // Declared so that the parser knows it; its value is not read here.
    const QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")}, QStringLiteral("verbose"));
    parser.addOptions({help, version, verbose});
    // Unknown arguments are ignored, as they always were: the program starts.
    parser.parse(args);
    // parse() merely returns false on an unknown option, where process() would end the program.
    // Help is tested first, so "--help --version" prints only the usage.
    if (parser.isSet(help)) {
        // Only the file name is shown: a start as /usr/bin/app prints "app".
        print(usage(QFileInfo(args.first()).fileName()));
        return 0;
    }
    if (parser.isSet(version)) {
        print(QStringLiteral("青禾渡 %1\n").arg(versionText()));
        return 0;
    }
    return std::nullopt;
}

} // namespace kvr
