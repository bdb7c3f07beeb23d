/*
 * Makes the page model a type QML can create itself, through the constructor without a container.
 */
#include "home/websend/web_send_qml.h"

#include "home/websend/web_send_page_model.h"

#include <QQmlEngine>

namespace kvr {

void registerWebSendQmlTypes(Container &)
{
    qmlRegisterType<WebSendPageModel>("Qinghedu.State", 1, 0, "WebSendPageModel");
}

} // namespace kvr
