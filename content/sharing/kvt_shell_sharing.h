#pragma once

#include <memory>

#include "platform/store/managed_object.h"
#include "shell/social/kvt_sharing_item.h"

// Puts the shell's Twitter and Friendnet services behind the content
// screens' sharing seams: the timeline and the news and gallery share bars.
// Called once at launch (and by tests). Main thread.
void KVTInstallShellSharing();

// A timeline object (news, video, gallery, photo or tweet) as the sharing
// services read it; null for anything else.
KVTSharingItemPtr KVTSharingItemForObject(const store::ManagedObjectPtr& object);
