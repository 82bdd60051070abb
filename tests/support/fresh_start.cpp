#include "support/fresh_start.h"

#include "datafiles/unsaved.h"
#include "platform/framesource.h"
#include "platform/singleton.h"
#include "state/init.h"
#include "support/scripted_services.h"

void startProgramAfresh()
{
    SingleInstances::destroyAll();
    FrameSource::clear();
    Init::ResetToZero();
    Unsaved::reset();
    scripted().reset();
}
