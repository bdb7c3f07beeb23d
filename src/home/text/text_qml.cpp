/*
 * Creates one TextViews on the heap; its parent, the container, deletes it.
 */
#include "home/text/text_qml.h"

#include "core/state/container.h"
#include "home/text/special_chat_bubble_three.h"
#include "home/text/text_file_loader.h"
#include "home/text/text_views.h"

namespace kvr {

void createTextSingletons(Container &container) { new TextViews(container, &container); }

} // namespace kvr
