# The Debian packages the project needs, sourced by tools/build, tools/test
# and .ci/run: to build the programs, and what the tests add.
BUILD_PACKAGES=(cmake make g++ libicu-dev gzip)
TEST_PACKAGES=(libgtest-dev python3 python3-distributed parallel mandoc man-db lintian dpkg-dev)
