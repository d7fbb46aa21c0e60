# The Debian packages the project needs, sourced by tools/build, tools/test
# and .ci/run: to build the programs, and what the tests add.
BUILD_PACKAGES=(cmake make g++ libicu-dev gzip)
# Chromium and Firefox, headless, with python3-websocket to drive Chromium and
# python3-pil to read Firefox's screenshot, for the review page's tests.
TEST_PACKAGES=(libgtest-dev python3 python3-distributed parallel mandoc man-db lintian dpkg-dev
               chromium firefox-esr python3-websocket python3-pil)
