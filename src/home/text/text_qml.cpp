#include "home/text/text_qml.h"

#include "core/state/container.h"
#include "home/text/special_chat_bubble_three.h"
#include "home/text/text_file_loader.h"
#include "home/text/text_views.h"

#include <QQmlEngine>

namespace kvr {

void registerTextQmlTypes(Container &container)
{
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "TextViews", new TextViews(container, &container));
    qmlRegisterType<TextFileLoader>("Qinghedu.State", 1, 0, "TextFileLoader");
    qmlRegisterType<SpecialChatBubbleThree>("Qinghedu.State", 1, 0, "SpecialChatBubbleThree");
}

} // namespace kvr
