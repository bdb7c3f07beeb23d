#include "home/drive/pan_form_model.h"

#include "cloud/api/kvr_api.h"
#include "core/crypto/encrypt_utils.h"
#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/settings/persistence_service.h"
#include "core/state/container.h"
#include "drive/state/pan_select_notifier.h"
#include "drive/state/pan_state_notifier.h"
#include "drive/webdav/webdav_client.h"
#include "nearby/http/http_client_set.h"

namespace kvr {

static const Logger log("PanForm");

PanFormModel::PanFormModel(QObject *parent) : PanFormModel(Container::global(), parent) {}

PanFormModel::PanFormModel(Container &container, QObject *parent)
    : QObject(parent), m_container(container), m_busy(container)
{}

void PanFormModel::setUserPanInfo(const UserPanInfo &info)
{
    if (info.isEmpty())
        m_edit.reset();
    else
        m_edit = info;
    if (m_edit) {
        setField(m_serverUrl, m_edit->serverUrl.value_or(m_edit->panInfo.serverUrl.value_or(QString())),
                 &PanFormModel::serverUrlChanged);
        setField(m_account, m_edit->account, &PanFormModel::accountChanged);
        setField(m_customName, m_edit->customName.value_or(m_edit->panInfo.name), &PanFormModel::customNameChanged);
    }
    emit userPanInfoChanged();
}

int PanFormModel::chosenIndex() const { return m_chosen ? int(m_catalogue.indexOf(*m_chosen)) : -1; }

QString PanFormModel::chosenName() const
{
    if (m_edit)
        return m_edit->panInfo.name;
    return m_chosen ? m_chosen->name : QString();
}

void PanFormModel::setCloudSync(bool on)
{
    if (on == m_cloudSync)
        return;
    if (on)
        m_container.read(overlayProvider)
            .showToast(QStringLiteral("您的密码会加密保存到云端，其他设备也会同步此加密密码"));
    m_cloudSync = on;
    emit cloudSyncChanged();
}

void PanFormModel::setField(QString &field, const QString &value, void (PanFormModel::*changed)())
{
    if (field == value)
        return;
    field = value;
    emit(this->*changed)();
}

void PanFormModel::load()
{
    KvrApi::getPanList()
        .then(this,
              [this](const Resp &resp) {
                  if (resp.code == 0) {
                      m_catalogue = resp.dataAs<QList<PanInfo>>();
                      emit catalogueChanged();
                      for (qsizetype i = 0; i < m_catalogue.size(); ++i) {
                          if (m_edit ? m_catalogue[i].id == m_edit->panInfo.id : i == 0)
                              selectPan(int(i));
                      }
                  }
              })
        .onFailed(this, [](const std::exception &) { /* no catalogue: nothing chosen */ })
        .then(this, [this] {
            if (m_edit) {
                const auto stored = m_container.read(persistenceProvider)->getPanPass(m_edit->uuid);
                setField(m_password, stored.value_or(QString()), &PanFormModel::passwordChanged);
            }
            emit loaded();
        });
}

void PanFormModel::selectPan(int index)
{
    if (index < 0 || index >= m_catalogue.size())
        return;
    const PanInfo kind = m_catalogue.at(index);
    m_chosen = kind;
    emit chosenChanged();
    if (kind.serverUrl)
        setField(m_serverUrl, *kind.serverUrl, &PanFormModel::serverUrlChanged);
    if (m_customName.trimmed().isEmpty())
        setField(m_customName, kind.name, &PanFormModel::customNameChanged);
}

QString PanFormModel::invalidInput() const
{
    if (!m_chosen)
        return QStringLiteral("云盘类型未选择");
    const QString url = m_serverUrl.trimmed();
    if (url.isEmpty())
        return QStringLiteral("请输入服务器地址");
    // checked before anything is sent: an address without its scheme would
    // reach no server and fail as an unreadable answer
    if (!url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return QStringLiteral("服务器地址需以 http:// 或 https:// 开头");
    if (m_account.trimmed().isEmpty())
        return QStringLiteral("请输入账户");
    if (m_password.trimmed().isEmpty())
        return QStringLiteral("请输入密码");
    return {};
}

bool PanFormModel::checkInputValid() const
{
    const QString problem = invalidInput();
    if (!problem.isEmpty())
        m_container.read(overlayProvider).showToast(problem);
    return problem.isEmpty();
}

void PanFormModel::testConnection()
{
    if (!checkInputValid())
        return;
    auto &overlay = m_container.read(overlayProvider);
    m_busy.show(QStringLiteral("连接中..."));
    WebDavClient client(QString(), m_serverUrl.trimmed(), m_account.trimmed(), m_password.trimmed());
    client.setStallTimeout(m_container.read(transferStallProvider));
    client.isOnline().then(this, [this, &overlay](const Resp &resp) {
        m_busy.hide();
        if (resp.code != 0)
            overlay.showToast(QStringLiteral("连接失败：") + resp.msg);
        else
            overlay.showToast(QStringLiteral("连接成功！"));
        emit tested(resp.code == 0);
    });
}

void PanFormModel::save(int navId)
{
    if (!checkInputValid())
        return;
    auto &overlay = m_container.read(overlayProvider);
    m_busy.show(QStringLiteral("保存中..."));
    const QString password = m_password.trimmed();
    const std::optional<QString> pwd = m_cloudSync ? std::optional(EncryptUtils::encrypt(password)) : std::nullopt;
    const QString name = m_customName.trimmed();
    const std::optional<QString> customName = name.isEmpty() ? std::nullopt : std::optional(name);
    const QString url = m_serverUrl.trimmed();
    const QString account = m_account.trimmed();
    const bool edit = m_edit.has_value();
    QFuture<Resp> call = edit ? KvrApi::updateUserPan(m_edit->id, m_chosen->id, customName, pwd, url, account)
                              : KvrApi::createUserPan(account, customName, m_chosen->id, pwd, url);
    call.then(this,
              [this, &overlay, password, edit, navId](const Resp &resp) {
                  m_busy.hide();
                  if (resp.code != 0) {
                      overlay.showToast(QStringLiteral("保存失败：") + resp.msg);
                      emit saved(false);
                      return;
                  }
                  const auto info = resp.dataAs<UserPanInfo>();
                  auto &drives = m_container.read(panStateProvider);
                  if (edit) {
                      drives.setPanPass(info.uuid, password);
                      drives.updateUserPan(info);
                      // what the drive shows is listed again with what was
                      // saved: a password the server refuses shows so there
                      auto &browse = m_container.read(panSelectProvider);
                      const auto client = drives.getWebDavClient(info.uuid);
                      if (client && browse.getPanSelectorData(info.uuid))
                          browse.selectCurrent(*client, std::nullopt, PanSelectNotifier::Listing::fresh);
                  } else {
                      drives.addUserPan(info);
                      drives.setPanPass(info.uuid, password);
                  }
                  overlay.showToast(QStringLiteral("保存成功！"));
                  emit saved(true);
                  m_container.read(navigatorProvider).closeDialog(navId, true);
              })
        .onFailed(this, [this, &overlay](const std::exception &e) {
            m_busy.hide();
            log.warning(QStringLiteral("Saving the drive failed"), QString::fromUtf8(e.what()));
            overlay.showToast(QStringLiteral("保存失败：") + errorText(e));
            emit saved(false);
        });
}

} // namespace kvr
