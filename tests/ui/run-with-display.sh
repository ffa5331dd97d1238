#!/bin/sh
# Runs a command on a private Xvfb display of 1920 x 1080. The search for a free display
# number starts at a random point, so many tests starting at once rarely collide (and
# xvfb-run moves on to the next number when they do).
start=$(( $(od -An -N2 -tu2 /dev/urandom) % 3000 + 100 ))
exec xvfb-run -n "$start" -a -s "-screen 0 1920x1080x24" "$@"
