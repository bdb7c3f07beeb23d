#pragma once

#include "model/record/record.h"
#include "core/state/container.h"

namespace kvr {

// The pages of the home shell, in page order; `mine` has no page on the desktop.
enum class HomeTab { connections, fileManager, clipboard, mine };
KVR_ENUM(HomeTab, connections, fileManager, clipboard, mine)

// "HomeTab.connections", ...
inline QString toDisplayString(HomeTab tab) { return QStringLiteral("HomeTab.") + enumName(tab); }

// The tab at a page index (0 to 3); throws StateError for any other index.
HomeTab homeTabAt(int index);

struct SetHomeTabAction {
    HomeTab tab = HomeTab::connections;
};

// The current tab of the whole application; the home pages are its writers.
class HomeTabNotifier : public Notifier<HomeTab> {
    Q_OBJECT
public:
    void dispatch(const SetHomeTabAction &action) { setState(action.tab); }

protected:
    HomeTab build() override { return HomeTab::connections; }
};

inline const NotifierProvider<HomeTabNotifier> homeTabProvider{"homeTabProvider"};

} // namespace kvr
