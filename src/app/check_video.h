#pragma once
// File > Check Video...: the whole video decoded once, in the background, with a progress
// bar and Cancel; then the frames found missing or damaged, in a message. The reader keeps
// what it found, so the tables exported afterwards list them too.
namespace CheckVideo {

void Run();

} // namespace CheckVideo
