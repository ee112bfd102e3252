#pragma once

namespace Zovt::Test {

// The program as it runs for a user, in this test program's own process: the window started from
// the folder argv[2], fetching from argv[3] and checking the connection at argv[4], ended by a close
// request or SIGTERM and SIGHUP as the program is. It presses the update button once it shows and
// lets the unpack timer fire at once. It prints one line per event, flushed:
//   window <id> <x> <y> <width> <height>   shown: its X window and where it is on the screen
//   link <x> <y>                            where on the screen the maker's link is
//   fetched                                 the update button's command returned
//   unpacked                                the unpack stage gave the pages back
//   opened <address>                        a page was handed to the browser
//   error <text>                            an error report
int runWindowUnderTest(int argc, char **argv);

} // namespace Zovt::Test
