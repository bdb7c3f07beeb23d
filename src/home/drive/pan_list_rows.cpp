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
      m_model(new GadgetRowModel<PanListRow>([](const PanListRow &row) { return row.key; }, this))
{
    for (NotifierBase *source : std::initializer_list<NotifierBase *>{
             &container.read(panStateProvider), &container.read(panSelectProvider), &container.read(pcUIStateProvider)})
        connect(source, &NotifierBase::stateChanged, this, &PanListRows::refresh);
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, &PanListRows::refresh);
    refresh();
}

void PanListRows::refresh()
{
    const int before = count();
    m_model->setRows(panListRows(m_container.read(panStateProvider).state(),
                                 m_container.read(panSelectProvider).state(),
                                 m_container.read(pcUIStateProvider).state().userPanInfo));
    if (count() != before)
        emit countChanged();
}

} // namespace kvr
