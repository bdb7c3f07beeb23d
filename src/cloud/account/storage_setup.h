#pragma once

#include <QFuture>
#include <QString>
#include <QUrl>

namespace kvr {

class Container;

// Where people learn to set up object storage, and the one check that a cloud
// file send makes before anything is stored.

// The endpoint a new configuration of the "bitful" provider starts with.
QString bitfulDefaultEndpoint();
// The host name of the maker's documentation site (empty when the build
// names none) and its storage set-up page.
QString storageDocsHost();
QUrl storageDocsPage();

// True when the account has chosen a storage configuration: the one known
// here, else the cloud's settings read again. Otherwise the toast says so
// (`lanUnreachable`: the send fell back to the cloud because the device did
// not answer on the local network; `unverifiedAt`: because the device the
// local network sees there is not verified, and the person may send to it
// there by choosing the local network), the storage settings open without
// being waited for, and the answer is false: the files stay where they are.
QFuture<bool> checkStorageForCloudFiles(Container &container, bool lanUnreachable, const QString &unverifiedAt = {});

} // namespace kvr
