#pragma once
// The quote server program's control hook: commands from whoever started
// it, one per line on its standard input, so a test can end the sessions
// of a running server the way the real server ends a session it rejects.

#include <iosfwd>

class CQuoteServer;

// Carries out the commands of in until it ends, answering each line on out
// with one line: "kick" (flag 1) or "kick N" (N 0..255) pushes a kick-out
// with that flag to every connection ("ok kick N"); anything else answers
// "error ..." and changes nothing. Blank lines are skipped. The kick is
// posted to the server's thread, so it may reach the connections after the
// answer.
void RunControlCommands(std::istream& in, std::ostream& out, CQuoteServer& server);
