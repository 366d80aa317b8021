// Built as the logic library's own files are, with what they use: must compile.
#include <QObject>
#include <QTimer>

#include "parameterfile.h"
#include "runengine.h"
#include "runrecorder.h"
#include "safetyguard.h"
#include "smallfile.h"
#include "starsmessage.h"

int layerProbe()
{
    return ParameterFile::FieldCount + int(sizeof(SafetyGuard)) + int(sizeof(StarsMessage));
}
