// Calls from any thread onto the UI thread. Widgets live there only.
#pragma once

#include <functional>

// Runs `call` on the UI thread and returns when it has run. On the UI thread itself it
// runs at once. The UI thread must not be blocked waiting for the caller.
void RunOnUiThread(const std::function<void()>& call);

// Queues `call` for the UI thread and returns at once (a posted message).
void PostToUiThread(std::function<void()> call);
