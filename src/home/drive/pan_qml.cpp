#include "home/drive/pan_qml.h"

#include "core/state/container.h"
#include "home/drive/pan_actions.h"
#include "home/drive/pan_folder_actions.h"
#include "home/drive/pan_folder_model.h"
#include "home/drive/pan_form_model.h"
#include "home/drive/pan_list_rows.h"
#include "home/drive/pan_transfer_rows.h"

namespace kvr {

void createPanSingletons(Container &container)
{
    new PanListRows(container, &container);
    new PanActions(container, &container);
    new PanFolderActions(container, &container);
}

} // namespace kvr
