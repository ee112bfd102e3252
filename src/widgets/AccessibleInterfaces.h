#pragma once

// Tells Qt's accessibility how to present the window's own kinds of control: the window as a
// window, a ClickLabel as a link, a plain text pane line by line. Once per process; later calls
// do nothing.
void installAccessibleInterfaces();
