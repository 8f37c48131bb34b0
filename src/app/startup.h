#pragma once
// The process from configuration to serving. Every failure on the way is fatal: one log line
// and exit status 1.
namespace kelvra::app {

// Runs start-up and serves until serving fails; returns the process exit status.
int run();

}  // namespace kelvra::app
