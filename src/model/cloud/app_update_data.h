#pragma once

#include "model/record/record.h"

namespace kvr {

// A release announced by the cloud's update endpoint, with the download
// address of each build. Only phones ask for it; the desktop reads its
// update feed instead.
struct AppUpdateData {
    qint64 id = 0;
    QString versionName;
    qint64 versionCode = 0;
    QString description;
    QString dlUrlAndroid;
    QString dlUrlWindows;
    QString dlUrlAndroidV8a;
    QString dlUrlAndroidV7a;
    QString dlUrlLinux;
    QString dlUrlMacos;

    bool operator==(const AppUpdateData &) const = default;
};
KVR_RECORD(AppUpdateData,
           (id, versionName, versionCode, description, dlUrlAndroid, dlUrlWindows, dlUrlAndroidV8a, dlUrlAndroidV7a,
            dlUrlLinux, dlUrlMacos))

} // namespace kvr
