#pragma once

#include "home/files/cloud_file_actions.h"

#include <QObject>

namespace kvr {

class Container;

// The file menu's cloud actions as the file-helper conversation does them:
// a forced download through the transfer manager, and the message's deletion
// through the conversation store.
class ConversationFileActions : public QObject, public CloudFileActions {
    Q_OBJECT
public:
    explicit ConversationFileActions(Container &container, QObject *parent = nullptr);

    QFuture<void> download(const MsgFileData &file) override;
    QFuture<bool> deleteMessage(const MsgFileData &file, bool isRemoteMsg) override;

private:
    Container &m_container;
};

} // namespace kvr
