#pragma once

#include "core/state/container.h"
#include "home/receive/receive_view_state.h"

namespace kvr {

// The view of the waiting offer for the receive page, the receive options
// page and their dialogs (QML singleton `ReceiveOffer`);
// rebuilt whenever the receive session or the receive selection changes.
class ReceivePageNotifier : public KVR_TYPED_NOTIFIER(ReceiveViewState) {
    Q_OBJECT
    Q_PROPERTY(kvr::ReceiveViewState state READ state NOTIFY stateChanged)
protected:
    ReceiveViewState build() override;
};

inline const NotifierProvider<ReceivePageNotifier> receivePageProvider{"receivePageProvider"};

} // namespace kvr
