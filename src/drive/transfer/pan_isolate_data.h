#pragma once

#include "model/drive/pan_local_entity.h"
#include "model/drive/user_pan_info.h"

namespace kvr {

// One transfer handed to a drive worker. Holds the drive password, so it has
// no printed form; describe() leaves the password out.
struct PanIsolateData {
    QString key;
    QString serverUrl;
    QString account;
    QString password;
    PanLocalEntity entity;
    bool isUpload = true;
    bool isBasicAuth = false;
    // An upload's hidden name on the server until it is whole (recorded
    // before it starts, so that what a cut one leaves can be found again).
    QString tempPath;

    static PanIsolateData fromPanData(const UserPanInfo &info, const QString &serverUrl, const QString &password,
                                      const PanLocalEntity &entity, bool isUpload);
    // The worker that runs it: server address "#" account.
    QString workerKey() const { return serverUrl + '#' + account; }
    QString describe() const;
};

} // namespace kvr
