#include "state/store_events.h"

StoreEvents& StoreEvents::instance()
{
    // Lives as long as the program: windows come and go (the tests make them afresh),
    // and their connections go with them.
    static StoreEvents events;
    return events;
}
