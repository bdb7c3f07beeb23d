#pragma once

#include "model/record/record.h"
#include "core/state/container.h"
#include "core/state/typed_state.h"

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
// QML reads the tab by name (singleton `HomeTab`: "connections", ...).
class HomeTabNotifier : public KVR_TYPED_NOTIFIER(HomeTab) {
    Q_OBJECT
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
public:
    QString stateName() const { return enumName(state()); }
    void dispatch(const SetHomeTabAction &action) { setState(action.tab); }

protected:
    HomeTab build() override { return HomeTab::connections; }
};

inline const NotifierProvider<HomeTabNotifier> homeTabProvider{"homeTabProvider"};

} // namespace kvr
