#pragma once

// Writes the login item that starts the running executable when the user logs in
// (enable true), or removes it (enable false). Runs once at start-up; failures are
// silent, the client runs on without the login item.
void autostart(bool enable);
