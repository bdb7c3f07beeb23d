#pragma once

namespace kvr {

class Container;

// The text views' QML types (import Qinghedu.State): the singleton
// `TextViews`, `TextFileLoader` and `SpecialChatBubbleThree`.
void registerTextQmlTypes(Container &container);

} // namespace kvr
