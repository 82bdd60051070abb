#include "support/fresh_start.h"

#include "platform/framesource.h"
#include "platform/singleton.h"
#include "support/scripted_services.h"
#include "support/store_reset.h"

void startProgramAfresh()
{
    SingleInstances::destroyAll();
    FrameSource::clear();
    TestStore::resetToStart();
    scripted().reset();
}
