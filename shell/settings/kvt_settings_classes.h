#pragma once

// Registers the settings, language, social settings, terms, privacy and
// about screens (phone and tablet) under their class names, so the side
// menu can make them. May be called more than once. Main thread.
void KVTRegisterSettingsClasses();
