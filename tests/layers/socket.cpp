// The network is the link's business: a socket in the logic library must not compile.
#include <QTcpSocket>

#include "runengine.h"
