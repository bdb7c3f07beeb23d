#pragma once

namespace kvr {

class Container;

// The QML types of the account screens (import Qinghedu.State): the
// AccountActions singleton and the SmsCodeForm type.
void registerAccountQmlTypes(Container &container);

} // namespace kvr
