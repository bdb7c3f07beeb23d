// Checks over the sources of the screens: every page or dialog that code
// opens by name has its QML file in the module (or is declared pending), and
// every QML module the screens import, directly or through the installed
// modules they load, comes from a package that scripts/setup.sh installs.

#include "core/navigation/pending_pages.h"

#include <QDirIterator>
#include <QFile>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace kvr;

namespace {

const QString kSource = QStringLiteral(KVR_SOURCE_DIR);

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QStringList filesUnder(const QString &dir, const QStringList &patterns)
{
    QStringList out;
    QDirIterator it(dir, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

// Everything the qml_<area>.cmake lists and the screens' own list (the root
// view and its message dialog) put into the module.
QString moduleLists()
{
    QString all;
    for (const QString &path : filesUnder(kSource + QStringLiteral("/src/screens"),
                                          {QStringLiteral("qml_*.cmake"), QStringLiteral("CMakeLists.txt")}))
        all += readText(path);
    return all;
}

struct Opened {
    QString name;
    bool dialog = false;
    QString where;
};

// The names passed to the navigator as text: pushPage/openDialog in QML
// (either side of a conditional counts) and push/showDialog in C++.
QList<Opened> openedNames()
{
    static const QRegularExpression qmlCall(QStringLiteral(R"(\b(pushPage|openDialog)\(([^,{)]*))"));
    static const QRegularExpression cppCall(QStringLiteral(R"re(\b(push|showDialog)\(\s*QStringLiteral\("(\w+)"\))re"));
    static const QRegularExpression quoted(QStringLiteral(R"re("(\w+)")re"));
    QList<Opened> out;
    const QString src = kSource + QStringLiteral("/src");
    for (const QString &path : filesUnder(src, {QStringLiteral("*.qml"), QStringLiteral("*.js")})) {
        const QString text = readText(path);
        for (auto call = qmlCall.globalMatch(text); call.hasNext();) {
            const auto m = call.next();
            const QString where = path.mid(src.size() + 1) + QLatin1Char(':') +
                QString::number(text.left(m.capturedStart()).count(QLatin1Char('\n')) + 1);
            for (auto name = quoted.globalMatch(m.captured(2)); name.hasNext();)
                out.append({name.next().captured(1), m.captured(1) == QLatin1String("openDialog"), where});
        }
    }
    for (const QString &path : filesUnder(src, {QStringLiteral("*.cpp"), QStringLiteral("*.h")})) {
        const QString text = readText(path);
        for (auto call = cppCall.globalMatch(text); call.hasNext();) {
            const auto m = call.next();
            const QString where = path.mid(src.size() + 1) + QLatin1Char(':') +
                QString::number(text.left(m.capturedStart()).count(QLatin1Char('\n')) + 1);
            out.append({m.captured(2), m.captured(1) == QLatin1String("showDialog"), where});
        }
    }
    return out;
}

// Where each QML module comes from: a Debian package, or this project
// (empty). Submodules (QtQuick.Controls.Material, ...) take the package of
// their longest listed prefix.
const QList<std::pair<QString, QString>> kModulePackages{
    {QStringLiteral("Qinghedu"), QString()},
    {QStringLiteral("QtQuick"), QStringLiteral("qml6-module-qtquick")},
    {QStringLiteral("QtQuick.Controls"), QStringLiteral("qml6-module-qtquick-controls")},
    {QStringLiteral("QtQuick.Templates"), QStringLiteral("qml6-module-qtquick-templates")},
    {QStringLiteral("QtQuick.Layouts"), QStringLiteral("qml6-module-qtquick-layouts")},
    {QStringLiteral("QtQuick.Window"), QStringLiteral("qml6-module-qtquick-window")},
    {QStringLiteral("QtQuick.Dialogs"), QStringLiteral("qml6-module-qtquick-dialogs")},
    {QStringLiteral("QtQml"), QStringLiteral("qml6-module-qtqml")},
    {QStringLiteral("QtQml.Models"), QStringLiteral("qml6-module-qtqml-models")},
    {QStringLiteral("QtQml.WorkerScript"), QStringLiteral("qml6-module-qtqml-workerscript")},
    {QStringLiteral("Qt.labs.folderlistmodel"), QStringLiteral("qml6-module-qt-labs-folderlistmodel")},
    {QStringLiteral("QtTest"), QStringLiteral("qml6-module-qttest")},
};

std::optional<QString> packageOf(const QString &module)
{
    std::optional<QString> found;
    qsizetype longest = -1;
    for (const auto &[prefix, package] : kModulePackages) {
        const bool matches = module == prefix || module.startsWith(prefix + QLatin1Char('.'));
        if (matches && prefix.size() > longest) {
            longest = prefix.size();
            found = package;
        }
    }
    return found;
}

// Modules a module's plugin loads at run time without naming them in any
// file: the non-native dialogs (FolderDialog, FileDialog) of QtQuick.Dialogs.
const QMultiHash<QString, QString> kLoadedByPlugin{
    {QStringLiteral("QtQuick.Dialogs"), QStringLiteral("QtQuick.Dialogs.quickimpl")},
};

QSet<QString> importsIn(const QString &text)
{
    static const QRegularExpression importLine(QStringLiteral(R"(^\s*import\s+([A-Za-z][\w.]*))"),
                                               QRegularExpression::MultilineOption);
    QSet<QString> out;
    for (auto it = importLine.globalMatch(text); it.hasNext();)
        out.insert(it.next().captured(1));
    return out;
}

// What an installed module needs: its qmldir's "depends"/"import" lines and
// the imports of its own QML files (not those of nested modules, nor the
// "designer" folder: property-editor sheets for Qt Design Studio, which
// import its HelperWidgets and are never loaded by the running program).
QSet<QString> installedNeeds(const QString &module)
{
    const QString dir = QLibraryInfo::path(QLibraryInfo::QmlImportsPath) + QLatin1Char('/') +
        QString(module).replace(QLatin1Char('.'), QLatin1Char('/'));
    QSet<QString> out;
    static const QRegularExpression qmldirLine(QStringLiteral(R"(^\s*(?:depends|import)\s+([A-Za-z][\w.]*))"),
                                               QRegularExpression::MultilineOption);
    for (auto it = qmldirLine.globalMatch(readText(dir + QStringLiteral("/qmldir"))); it.hasNext();)
        out.insert(it.next().captured(1));
    QDirIterator files(dir, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // A deeper folder with its own qmldir is another module.
        bool nested = false;
        for (QDir up = QFileInfo(path).dir(); up.absolutePath().size() > dir.size(); up.cdUp())
            nested = nested || up.exists(QStringLiteral("qmldir")) || up.dirName() == QLatin1String("designer");
        if (!nested)
            out.unite(importsIn(readText(path)));
    }
    return out;
}

} // namespace

class ScreenSourcesTest : public QObject {
    Q_OBJECT

private slots:
    void everyOpenedNameHasAScreenOrIsPending_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dialog");
        const QList<Opened> opened = openedNames();
        QVERIFY(opened.size() > 20); // the scan finds the navigator's callers
        for (const Opened &o : opened)
            QTest::newRow(qPrintable(o.where + QLatin1Char(' ') + o.name)) << o.name << o.dialog;
    }
    void everyOpenedNameHasAScreenOrIsPending()
    {
        QFETCH(QString, name);
        QFETCH(bool, dialog);
        const QString file = QStringLiteral("screens/qml/%1/%2.qml").arg(dialog ? "dialogs" : "pages", name);
        const bool inModule = QFile::exists(kSource + QStringLiteral("/src/") + file) && moduleLists().contains(file);
        QVERIFY2(inModule || pendingPages.contains(name),
                 qPrintable(name + QStringLiteral(": no ") + file + QStringLiteral(" and not pending")));
    }

    // A pending name whose screen has arrived must leave the list, or its
    // buttons keep saying "暂不可用".
    void pendingNamesHaveNoScreenYet()
    {
        const QString lists = moduleLists();
        for (const QString &name : pendingPages)
            for (const char *folder : {"pages", "dialogs"}) {
                const QString file = QStringLiteral("screens/qml/%1/%2.qml").arg(QLatin1String(folder), name);
                QVERIFY2(!lists.contains(file) && !QFile::exists(kSource + QStringLiteral("/src/") + file),
                         qPrintable(file));
            }
    }

    void everyImportedModuleIsInstalledBySetup()
    {
        const QString setup = readText(kSource + QStringLiteral("/scripts/setup.sh"));
        QVERIFY(setup.contains(QLatin1String("PACKAGES=(")));
        QSet<QString> packages;
        static const QRegularExpression word(QStringLiteral(R"([a-z0-9][a-z0-9.+-]+)"));
        const QString list = setup.section(QStringLiteral("PACKAGES=("), 1).section(QLatin1Char(')'), 0, 0);
        for (auto it = word.globalMatch(list); it.hasNext();)
            packages.insert(it.next().captured(0));

        QSet<QString> modules;
        for (const QString &path : filesUnder(kSource + QStringLiteral("/src"), {QStringLiteral("*.qml")}))
            modules.unite(importsIn(readText(path)));
        QVERIFY(modules.contains(QStringLiteral("QtQuick.Dialogs")));
        // Follow what the installed modules load in turn.
        QStringList todo(modules.cbegin(), modules.cend());
        while (!todo.isEmpty()) {
            const QString module = todo.takeLast();
            QSet<QString> needs = installedNeeds(module);
            for (const QString &loaded : kLoadedByPlugin.values(module))
                needs.insert(loaded);
            for (const QString &next : std::as_const(needs))
                if (!modules.contains(next) && !next.startsWith(QLatin1String("QtQuick.tooling"))) {
                    modules.insert(next);
                    todo.append(next);
                }
        }
        QVERIFY(modules.contains(QStringLiteral("Qt.labs.folderlistmodel")));

        QStringList sorted(modules.cbegin(), modules.cend());
        sorted.sort();
        for (const QString &module : std::as_const(sorted)) {
            const auto package = packageOf(module);
            QVERIFY2(package, qPrintable(module + QStringLiteral(": which package installs it?")));
            QVERIFY2(
                package->isEmpty() || packages.contains(*package),
                qPrintable(module + QStringLiteral(" needs ") + *package + QStringLiteral(" in scripts/setup.sh")));
        }
    }
};

QTEST_GUILESS_MAIN(ScreenSourcesTest)
#include "tst_screen_sources.moc"
