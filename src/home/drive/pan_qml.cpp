#include "home/drive/pan_qml.h"

#include "core/state/container.h"
#include "home/drive/pan_actions.h"
#include "home/drive/pan_folder_actions.h"
#include "home/drive/pan_folder_model.h"
#include "home/drive/pan_form_model.h"
#include "home/drive/pan_list_rows.h"
#include "home/drive/pan_transfer_rows.h"

#include <QQmlEngine>

namespace kvr {

void registerPanQmlTypes(Container &container)
{
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "PanList", new PanListRows(container, &container));
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "PanActions", new PanActions(container, &container));
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "PanFolderActions", new PanFolderActions(container, &container));
    qmlRegisterType<PanFolderModel>("Qinghedu.State", 1, 0, "PanFolderModel");
    qmlRegisterType<PanTransferRows>("Qinghedu.State", 1, 0, "PanTransferRows");
    qmlRegisterType<PanFormModel>("Qinghedu.State", 1, 0, "PanFormModel");
}

} // namespace kvr
