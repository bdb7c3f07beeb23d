/*
 * Reads and writes the application's settings, account data and sync marks as typed values over a
 * key-value store. One store serves the whole process and is opened on first use; initialize()
 * goes first, because it fills in the values that some getters require and applies the stored
 * language. Enums are kept by name and records as JSON text, both through shared template helpers.
 * Most simple getters answer a default or nullopt for an absent key without writing anything, so a
 * setting stays unset until its setter runs.
 */
#include "core/settings/persistence_service.h"

#include "core/crypto/crypto_keys.h"
#include "core/i18n/locale_settings.h"
#include "core/logging/logger.h"
#include "core/util/app_paths.h"

#include <QFile>
#include <QUuid>

namespace kvr {

namespace {

const Logger log("PersistenceService");

// These texts are the names under which values lie in the store. Changing one makes the value
// saved under the old name read as absent, which for most settings silently brings back the
// default.
const QString kVersion = QStringLiteral("cv_version");
const QString kShowToken = QStringLiteral("cv_show_token");
const QString kSecurityContext = QStringLiteral("cv_security_context");
const QString kColor = QStringLiteral("cv_color");
const QString kTheme = QStringLiteral("cv_theme");
const QString kLocale = QStringLiteral("cv_locale");
const QString kAlias = QStringLiteral("cv_alias");
const QString kPort = QStringLiteral("cv_port");
const QString kMulticastGroup = QStringLiteral("cv_multicast_group");
const QString kHttps = QStringLiteral("cv_https");
const QString kDestination = QStringLiteral("cv_destination");
const QString kPickerFolder = QStringLiteral("cv_picker_folder");
const QString kQuickSave = QStringLiteral("cv_quick_save");
const QString kSaveToGallery = QStringLiteral("cv_save_to_gallery");
const QString kSaveToHistory = QStringLiteral("cv_save_to_history");
const QString kMinimizeToTray = QStringLiteral("cv_minimize_to_tray");
const QString kLaunchAtStartup = QStringLiteral("cv_launch_at_startup");
const QString kAutoStartLaunchMinimized = QStringLiteral("cv_auto_start_launch_minimized");
const QString kSaveWindowPlacement = QStringLiteral("cv_save_window_placement");
const QString kWindowOffsetX = QStringLiteral("cv_window_offset_x");
const QString kWindowOffsetY = QStringLiteral("cv_window_offset_y");
const QString kWindowWidth = QStringLiteral("cv_window_width");
const QString kWindowHeight = QStringLiteral("cv_window_height");
const QString kEnableAnimations = QStringLiteral("cv_enable_animations");
const QString kOpenSystemContextMenus = QStringLiteral("cv_open_system_context_menus");
const QString kAutoSyncClipboard = QStringLiteral("cv_auto_sync_clipboard");
const QString kSendMode = QStringLiteral("cv_send_mode");
const QString kDeviceType = QStringLiteral("cv_device_type");
const QString kDeviceModel = QStringLiteral("cv_device_model");
const QString kAutoAcceptConnect = QStringLiteral("cv_auto_accept_connect");
const QString kAccountOpen = QStringLiteral("cv_account_open");
const QString kAccount = QStringLiteral("cv_account");
const QString kToken = QStringLiteral("cv_token");
const QString kPanPassKey = QStringLiteral("cv_pan_pass_key");
// Followed by "<user id>_<conversation key>".
const QString kCloudSyncMarkPrefix = QStringLiteral("cv_cloud_sync_");
// Takes the same user id and conversation key suffix as the prefix above.
const QString kCloudBlocksPrefix = QStringLiteral("cv_cloud_blocks_");

constexpr int kDefaultPort = 53317;
const QString kDefaultMulticastGroup = QStringLiteral("224.0.0.167");

// Owns the store. Services hold a plain pointer to it, so it has to outlive them.
std::unique_ptr<PreferencesStore> g_store;

// Tries to open the store and, on a StoreError, starts over with empty files. The second attempt
// is not guarded, so a cause that deleting does not cure, such as a directory that cannot be
// written, reaches the caller.
std::unique_ptr<PreferencesStore> openWithRecovery()
{
    const QString dir = AppPaths::appSupportDir();
    try {
        return PreferencesStore::open(dir);
    } catch (const StoreError &e) {
        log.info(QStringLiteral("Opening the preferences store failed (%1); its settings file is taken to be "
                                "corrupted and is deleted.")
                     .arg(e.message()));
        // Both files go together, which also loses the account, token and histories if they were
        // readable. QFile::remove just answers false for a file that is not there, so either may
        // be missing.
        QFile::remove(dir + QLatin1Char('/') + PreferencesStore::settingsFileName());
        QFile::remove(dir + QLatin1Char('/') + PreferencesStore::secretsFileName());
        return PreferencesStore::open(dir);
    }
}

} // namespace

// When opening throws, g_store stays null and the next call tries again.
PreferencesStore &PersistenceService::getSP()
{
    if (!g_store)
        g_store = openWithRecovery();
    return *g_store;
}

// A service made earlier still points at the destroyed store and must not be used after this; the
// next getSP() opens a new one.
void PersistenceService::resetForTests() { g_store.reset(); }

// Safe to repeat at every start: the seeding steps below write only when their key is absent, so
// existing values survive. After openWithRecovery has deleted the files, the same steps fill the
// new store.
std::shared_ptr<PersistenceService> PersistenceService::initialize()
{
    PreferencesStore &store = getSP();
    // No stored tag means that the language follows the device, which is the state
    // setLocaleTag(nullopt) leaves behind.
    if (const auto tag = store.getString(kLocale))
        LocaleSettings::instance().setLocaleRaw(*tag);
    else
        LocaleSettings::instance().useDeviceLocale();
    if (!store.contains(kVersion))
        store.setInt(kVersion, 1);
    // Made once and then kept, so the token stays the same from one start to the next.
    // getShowToken() relies on this and throws when it is missing.
    if (!store.contains(kShowToken))
        store.setString(kShowToken, QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Generated on the first start only; later starts reuse it until setSecurityContext replaces
    // it.
    if (!store.contains(kSecurityContext))
        store.setString(kSecurityContext, QString::fromUtf8(toJsonText(generateSecurityContext())));
    if (!store.contains(kColor))
        store.setString(kColor, enumName(ColorMode::system));
    // Earlier builds pinned here the certificates the account's devices
    // showed first; the account names them now.
    if (const QString pins = QStringLiteral("cv_own_device_pins"); store.contains(pins))
        store.remove(pins);
    // The steps from here on need the service's own getters, which is why it is created before
    // initialization is finished.
    auto service = std::shared_ptr<PersistenceService>(new PersistenceService(&store));
    // Hands over the stored key, or the default one when none is stored. A key that is refused is
    // logged and startup goes on.
    try {
        CryptoKeys::setPanPassKey(service->getPanPassKey());
    } catch (const Error &e) {
        log.warning(QStringLiteral("The stored drive-password key is not usable; the default key stays"), e.message());
    }
    // Tidying the history is optional work, so a failed write must not keep the application from
    // starting.
    try {
        service->compactDevices();
    } catch (const Error &e) {
        log.warning(QStringLiteral("The device history could not be rewritten within its bounds"), e.message());
    }
    return service;
}

// The fallback covers an absent key as well as a name the enum does not know, such as one left by
// a build with other values. Renaming an enumerator therefore turns stored choices of it into the
// fallback.
template <class E>
E PersistenceService::getEnum(const QString &key, E fallback) const
{
    const auto text = m_store->getString(key);
    if (!text)
        return fallback;
    return enumFromName<E>(*text).value_or(fallback);
}

// Answers nullopt only for an absent key. Text that is present but does not parse is not treated
// as absent: the exception of fromJsonText passes through to the caller.
template <class T>
std::optional<T> PersistenceService::getRecord(const QString &key) const
{
    const auto text = m_store->getString(key);
    if (!text)
        return std::nullopt;
    return fromJsonText<T>(text->toUtf8());
}

QString PersistenceService::getShowToken() const
{
    const auto token = m_store->getString(kShowToken);
    if (!token)
        throw StoreError(QStringLiteral("the show token is missing"));
    return *token;
}

// Parses the stored text anew on each call, so a context set through setSecurityContext shows at
// the next read.
StoredSecurityContext PersistenceService::getSecurityContext() const
{
    const auto context = getRecord<StoredSecurityContext>(kSecurityContext);
    if (!context)
        throw StoreError(QStringLiteral("the security context is missing"));
    return *context;
}

void PersistenceService::setSecurityContext(const StoredSecurityContext &context)
{
    m_store->setString(kSecurityContext, QString::fromUtf8(toJsonText(context)));
}

ColorMode PersistenceService::getColorMode() const { return getEnum(kColor, ColorMode::system); }
void PersistenceService::setColorMode(ColorMode mode) { m_store->setString(kColor, enumName(mode)); }
ThemeMode PersistenceService::getTheme() const { return getEnum(kTheme, ThemeMode::system); }
void PersistenceService::setTheme(ThemeMode mode) { m_store->setString(kTheme, enumName(mode)); }

std::optional<QString> PersistenceService::getLocaleTag() const { return m_store->getString(kLocale); }
// Removing the key, rather than storing an empty tag, is what makes initialize() choose the
// device's language next time. The running language is not touched here.
void PersistenceService::setLocaleTag(const std::optional<QString> &tag)
{
    if (tag)
        m_store->setString(kLocale, *tag);
    else
        m_store->remove(kLocale);
}

std::optional<QString> PersistenceService::getAlias() const { return m_store->getString(kAlias); }
void PersistenceService::setAlias(const QString &alias) { m_store->setString(kAlias, alias); }
// The default is not written on reading, so a changed kDefaultPort reaches everyone who never set
// a port.
int PersistenceService::getPort() const { return int(m_store->getInt(kPort).value_or(kDefaultPort)); }
void PersistenceService::setPort(int port) { m_store->setInt(kPort, port); }
QString PersistenceService::getMulticastGroup() const
{
    return m_store->getString(kMulticastGroup).value_or(kDefaultMulticastGroup);
}
void PersistenceService::setMulticastGroup(const QString &group) { m_store->setString(kMulticastGroup, group); }
bool PersistenceService::isHttps() const { return m_store->getBool(kHttps).value_or(false); }
void PersistenceService::setHttps(bool https) { m_store->setBool(kHttps, https); }
std::optional<QString> PersistenceService::getDestination() const { return m_store->getString(kDestination); }
// nullopt removes the key, so getDestination() answers nullopt again and the caller picks the
// folder.
void PersistenceService::setDestination(const std::optional<QString> &path)
{
    if (path)
        m_store->setString(kDestination, *path);
    else
        m_store->remove(kDestination);
}
std::optional<QString> PersistenceService::getPickerFolder() const { return m_store->getString(kPickerFolder); }
void PersistenceService::setPickerFolder(const QString &folder) { m_store->setString(kPickerFolder, folder); }
bool PersistenceService::isQuickSave() const { return m_store->getBool(kQuickSave).value_or(false); }
void PersistenceService::setQuickSave(bool on) { m_store->setBool(kQuickSave, on); }
bool PersistenceService::isSaveToGallery() const { return m_store->getBool(kSaveToGallery).value_or(false); }
void PersistenceService::setSaveToGallery(bool on) { m_store->setBool(kSaveToGallery, on); }
// Unlike the two settings before it, this one is on until something stores false.
bool PersistenceService::isSaveToHistory() const { return m_store->getBool(kSaveToHistory).value_or(true); }
bool PersistenceService::isMinimizeToTray() const { return m_store->getBool(kMinimizeToTray).value_or(true); }
void PersistenceService::setMinimizeToTray(bool on) { m_store->setBool(kMinimizeToTray, on); }
bool PersistenceService::isLaunchAtStartup() const { return m_store->getBool(kLaunchAtStartup).value_or(false); }
void PersistenceService::setLaunchAtStartup(bool on) { m_store->setBool(kLaunchAtStartup, on); }
bool PersistenceService::isAutoStartLaunchMinimized() const
{
    return m_store->getBool(kAutoStartLaunchMinimized).value_or(false);
}
void PersistenceService::setAutoStartLaunchMinimized(bool on) { m_store->setBool(kAutoStartLaunchMinimized, on); }
bool PersistenceService::getSaveWindowPlacement() const
{
    return m_store->getBool(kSaveWindowPlacement).value_or(true);
}
void PersistenceService::setSaveWindowPlacement(bool on) { m_store->setBool(kSaveWindowPlacement, on); }
bool PersistenceService::getEnableAnimations() const { return m_store->getBool(kEnableAnimations).value_or(true); }
void PersistenceService::setEnableAnimations(bool on) { m_store->setBool(kEnableAnimations, on); }
bool PersistenceService::isSystemContextMenusOpened() const
{
    return m_store->getBool(kOpenSystemContextMenus).value_or(true);
}
void PersistenceService::setSystemContextMenusOpen(bool on) { m_store->setBool(kOpenSystemContextMenus, on); }
bool PersistenceService::autoSyncClipboard() const { return m_store->getBool(kAutoSyncClipboard).value_or(false); }
void PersistenceService::setAutoSyncClipboard(bool on) { m_store->setBool(kAutoSyncClipboard, on); }
SendMode PersistenceService::getSendMode() const { return getEnum(kSendMode, SendMode::single); }
// Answers nullopt for a missing key and for an unknown name alike; there is no fallback type, so
// the caller decides.
std::optional<DeviceType> PersistenceService::getDeviceType() const
{
    const auto text = m_store->getString(kDeviceType);
    return text ? enumFromName<DeviceType>(*text) : std::nullopt;
}
std::optional<QString> PersistenceService::getDeviceModel() const { return m_store->getString(kDeviceModel); }
bool PersistenceService::isAutoAcceptConnect() const { return m_store->getBool(kAutoAcceptConnect).value_or(false); }
bool PersistenceService::isAccountOpen() const { return m_store->getBool(kAccountOpen).value_or(true); }

// Size and position are filled in separately, each only when both of its halves are stored. With a
// width of 800 but no height, the size stays unset while a complete position is still answered.
WindowDimensions PersistenceService::getWindowLastDimensions() const
{
    WindowDimensions result;
    const auto w = m_store->getDouble(kWindowWidth);
    const auto h = m_store->getDouble(kWindowHeight);
    const auto x = m_store->getDouble(kWindowOffsetX);
    const auto y = m_store->getDouble(kWindowOffsetY);
    if (w && h)
        result.size = QSizeF(*w, *h);
    if (x && y)
        result.position = QPointF(*x, *y);
    return result;
}
// Each of the four values has its own key and is written alone, so a caller saving a placement has
// to set both halves of a pair before it reads back.
void PersistenceService::setWindowOffsetX(double x) { m_store->setDouble(kWindowOffsetX, x); }
void PersistenceService::setWindowOffsetY(double y) { m_store->setDouble(kWindowOffsetY, y); }
void PersistenceService::setWindowWidth(double w) { m_store->setDouble(kWindowWidth, w); }
void PersistenceService::setWindowHeight(double h) { m_store->setDouble(kWindowHeight, h); }

std::optional<Account> PersistenceService::getAccount() const { return getRecord<Account>(kAccount); }
// Passing nullopt removes the record, after which getAccount() answers nullopt; setToken works the
// same way, and neither touches the other's key.
void PersistenceService::setAccount(const std::optional<Account> &account)
{
    if (account)
        m_store->setString(kAccount, QString::fromUtf8(toJsonText(*account)));
    else
        m_store->remove(kAccount);
}
std::optional<Token> PersistenceService::getToken() const { return getRecord<Token>(kToken); }
void PersistenceService::setToken(const std::optional<Token> &token)
{
    if (token)
        m_store->setString(kToken, QString::fromUtf8(toJsonText(*token)));
    else
        m_store->remove(kToken);
}

// User 7 with the key "abc" reads "cv_cloud_sync_7_abc", so marks of different users stay apart.
// nullopt means that no mark was set yet, which differs from a stored 0.
std::optional<qint64> PersistenceService::getCloudSyncMark(qint64 userId, const QString &chatSearchKey) const
{
    return m_store->getInt(kCloudSyncMarkPrefix + QString::number(userId) + QLatin1Char('_') + chatSearchKey);
}

void PersistenceService::setCloudSyncMark(qint64 userId, const QString &chatSearchKey, qint64 ms)
{
    m_store->setInt(kCloudSyncMarkPrefix + QString::number(userId) + QLatin1Char('_') + chatSearchKey, ms);
}

QMap<qint64, qint64> PersistenceService::getCloudBlocks(qint64 userId, const QString &chatSearchKey) const
{
    // "<ms>:<hidden>" each; one that does not read so is left out.
    QMap<qint64, qint64> blocks;
    const auto stored =
        m_store->getStringList(kCloudBlocksPrefix + QString::number(userId) + QLatin1Char('_') + chatSearchKey);
    for (const QString &entry : stored.value_or(QStringList())) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        bool atOk = false;
        bool hiddenOk = false;
        // value() answers an empty string for a part that is not there, and toLongLong then
        // reports failure; an entry without a colon is thus rejected below instead of reading past
        // the end of the list.
        const qint64 at = parts.value(0).toLongLong(&atOk);
        const qint64 hidden = parts.value(1).toLongLong(&hiddenOk);
        // "1700:-1" and "1700:25" are taken; "1700:-2", "1700:" and "1700:2:5" are left out. If
        // two entries share a time, the later one replaces the earlier.
        if (parts.size() == 2 && atOk && hiddenOk && hidden >= -1)
            blocks.insert(at, hidden);
    }
    return blocks;
}

// Replaces the whole stored list, in ascending order of the map's keys: {1700: -1, 1800: 25}
// becomes "1700:-1", "1800:25". An empty map stores an empty list and keeps the key. Values have
// to be -1 or above, since getCloudBlocks leaves out lower ones.
void PersistenceService::setCloudBlocks(qint64 userId, const QString &chatSearchKey, const QMap<qint64, qint64> &blocks)
{
    QStringList entries;
    for (auto it = blocks.cbegin(); it != blocks.cend(); ++it)
        entries << QString::number(it.key()) + QLatin1Char(':') + QString::number(it.value());
    m_store->setStringList(kCloudBlocksPrefix + QString::number(userId) + QLatin1Char('_') + chatSearchKey, entries);
}

// Drive passwords are enciphered and deciphered with whatever this answers at the time, so entries
// written under one key need that same key to be read. Changing the stored key or the default
// calls for enciphering the existing entries again.
QString PersistenceService::getPanPassKey() const
{
    return m_store->getString(kPanPassKey).value_or(CryptoKeys::defaultPanPassKey());
}

} // namespace kvr
