#include "home/drive/pan_list_rows.h"

#include "core/i18n/locale_settings.h"
#include "core/state/container.h"
#include "drive/state/pan_select_notifier.h"
#include "drive/state/pan_state_notifier.h"
#include "home/desktop/pc_ui_state_notifier.h"
#include "home/drive/pan_views.h"

namespace kvr {

PanListRows::PanListRows(Container &container, QObject *parent)
    : QObject(parent), m_container(container),
      m_model(new MapRowModel(
          {"key", "row"}, [](const QVariantMap &row) { return row.value(QStringLiteral("key")).toString(); }, this))
{
    connect(m_model, &MapRowModel::countChanged, this, &PanListRows::countChanged);
    for (NotifierBase *source : std::initializer_list<NotifierBase *>{
             &container.read(panStateProvider), &container.read(panSelectProvider), &container.read(pcUIStateProvider)})
        connect(source, &NotifierBase::stateChanged, this, &PanListRows::refresh);
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, &PanListRows::refresh);
    refresh();
}

void PanListRows::refresh()
{
    QList<QVariantMap> rows;
    for (const PanListRow &row :
         panListRows(m_container.read(panStateProvider).state(), m_container.read(panSelectProvider).state(),
                     m_container.read(pcUIStateProvider).state().userPanInfo))
        rows.append({{QStringLiteral("key"), row.key}, {QStringLiteral("row"), QVariant::fromValue(row)}});
    m_model->setRows(rows);
}

} // namespace kvr
