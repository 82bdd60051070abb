# The .deb as a cluster user meets it: made by cpack from the build folder, it names the
# Debian packages it needs (each one this Debian knows), unpacks into a fresh root, and
# the programs in it run from there with no display and no Qt platform chosen: the
# command's help, a set-up tracked on a clip, frameprobe on the same clip.
#   cmake -DBUILD_DIR=... -DMAKESAMPLE=... -P package_install_test.cmake
cmake_minimum_required(VERSION 3.25)

function(fail what)
  message(FATAL_ERROR "package_install: ${what}")
endfunction()

# Runs a command; fails the test unless it exits with `code`. Its output goes to `out`.
function(run code out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc STREQUAL "${code}")
    fail("${ARGN}\n  exited with ${rc}, not ${code}\n  stdout: ${o}\n  stderr: ${e}")
  endif()
  set(${out} "${o}${e}" PARENT_SCOPE)
endfunction()

set(work ${BUILD_DIR}/package-test)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

# The package, made where it harms no other build: cpack's own work folder goes with it.
get_filename_component(cmake_bin ${CMAKE_COMMAND} DIRECTORY)
run(0 made ${cmake_bin}/cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${work}/package)
file(GLOB debs ${work}/package/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  fail("cpack made ${count} packages, not one: ${made}")
endif()
# Named by the program's version, as the README tells it.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(deb_name ${debs} NAME)
if(NOT deb_name STREQUAL "tolvane_${VERSION}_${arch}.deb")
  fail("the package is ${deb_name}, not tolvane_${VERSION}_${arch}.deb")
endif()

# Its dependencies: the libraries the programs link, under the names this Debian gives
# them, each one a package the system knows.
run(0 depends dpkg-deb -f ${debs} Depends)
string(STRIP "${depends}" depends)
foreach(needed libqt6widgets6 libqt6gui6 libqt6core6 libavcodec59 libavformat59 libswscale6 libavutil57)
  if(NOT depends MATCHES "(^|, )${needed}( |,|$)")
    fail("the package does not name ${needed}: ${depends}")
  endif()
endforeach()
string(REPLACE "," ";" names "${depends}")
foreach(entry ${names})
  string(REGEX REPLACE "\\(.*\\)" "" entry "${entry}")
  string(REPLACE "|" ";" alternatives "${entry}")
  list(GET alternatives 0 name)
  string(STRIP "${name}" name)
  execute_process(COMMAND dpkg-query -W -f=\${Status} ${name} RESULT_VARIABLE rc OUTPUT_VARIABLE status ERROR_QUIET)
  if(NOT rc EQUAL 0 OR NOT status MATCHES "installed")
    fail("the package depends on ${name}, which this system does not know (${status})")
  endif()
endforeach()

# A fresh root with the package's files alone.
set(root ${work}/root)
run(0 unpacked dpkg-deb -x ${debs} ${root})
foreach(program tolvane frameprobe)
  if(NOT EXISTS ${root}/usr/bin/${program})
    fail("the package holds no usr/bin/${program}")
  endif()
endforeach()
if(NOT EXISTS ${root}/usr/share/doc/tolvane/README.md)
  fail("the package holds no README")
endif()
if(NOT EXISTS ${root}/usr/share/doc/tolvane/copyright)
  fail("the package holds no copyright file")
endif()

# As on a node: no display, no platform named, the unpacked programs by their paths.
set(node ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM)
run(0 help ${node} ${root}/usr/bin/tolvane track --help)
if(NOT help MATCHES "tolvane track")
  fail("tolvane track --help says: ${help}")
endif()
run(0 help ${node} ${root}/usr/bin/tolvane --help)

# A clip and a set-up: the sample's blinking square, boxed with a margin as a user would.
run(0 made ${MAKESAMPLE} ${work}/clip.mp4)
file(WRITE ${work}/marker.setup.json [=[
{
  "kind": "tolvane set-up", "format": 1,
  "frame": {"width": 640, "height": 480},
  "mode": {"track": 3, "dotType": 1},
  "view": {"zoom": 1, "originX": 0, "originY": 0},
  "flip": {"orientation": 0, "kind": 1, "bandPercent": 50},
  "scale": {"pixels": 0, "millimetres": 0, "barX": 20, "barY": 20, "horizontal": true},
  "range": {"start": 1, "stop": 40},
  "dots": {"searchSize": 15, "items": []},
  "areas": {"searchRange": 9, "items": []},
  "marker": {"box": {"from": [594, 4], "to": [628, 38]}, "threshold": 90}
}
]=])
run(0 tracked ${node} ${root}/usr/bin/tolvane track ${work}/marker.setup.json ${work}/clip.mp4 --stop 40 --out ${work}/results)
if(NOT EXISTS ${work}/results/clip.led)
  fail("tolvane track wrote no clip.led: ${tracked}")
endif()
# A row a frame, its number and its count; the square blinks, so the counts differ.
file(STRINGS ${work}/results/clip.led rows REGEX "^[0-9]+\t[0-9]+\t?$")
list(LENGTH rows frames)
if(NOT frames EQUAL 40)
  fail("clip.led holds ${frames} rows of counts, not 40")
endif()
list(TRANSFORM rows REPLACE "^[0-9]+\t([0-9]+)\t?$" "\\1" OUTPUT_VARIABLE counts)
list(REMOVE_DUPLICATES counts)
list(LENGTH counts distinct)
if(distinct LESS 2)
  fail("the marker's count never changes: ${counts}")
endif()
run(0 probed ${node} ${root}/usr/bin/frameprobe ${work}/clip.mp4 1 --out ${work}/probe)
if(NOT EXISTS ${work}/probe/frame_00001.png)
  fail("frameprobe wrote no picture: ${probed}")
endif()

file(REMOVE_RECURSE ${work})
