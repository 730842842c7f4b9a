/*
 * Holds the installed service in one atomic pointer, so any thread may read it while another
 * replaces it.
 */
#include "tasks/FBFileManagerInterface.h"

#include <atomic>

namespace {
std::atomic<FBFileManagerInterface*> sharedFileManager { nullptr };
}

FBFileManagerInterface* FBFileManagerInterface::sharedInstance()
{
    return sharedFileManager.load();
}

void FBFileManagerInterface::setSharedInstance(FBFileManagerInterface* instance)
{
    sharedFileManager.store(instance);
}
