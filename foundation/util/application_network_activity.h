#pragma once

#include <cstdint>

#include "platform/ui/application.h"

// The status bar's network activity indicator, counted: visible while at
// least one load is under way. Every loader shows it when a request starts
// and hides it when the request ends in any way. Callable from any thread:
// on the main thread the change happens at once; from other threads it is
// applied on the main thread in call order, since the application object
// is main-thread only. While the status bar is hidden both do nothing.
void showNetworkActivityIndicator(ui::Application& application);
// A hide without a matching show never takes the count below 0.
void hideNetworkActivityIndicator(ui::Application& application);

// Loads under way as counted so far.
std::int32_t networkActivityCount();
