#pragma once

#include <QObject>

namespace kvr {

class Container;

// Turns the send side's page requests into navigator pushes: the waiting page
// of an offer, the progress page of its uploads, and the return to the home
// page. The receive side pushes its own pages.
class TransferPageRouter : public QObject {
    Q_OBJECT
public:
    explicit TransferPageRouter(Container &container, QObject *parent = nullptr);

private:
    Container &m_container;
};

} // namespace kvr
