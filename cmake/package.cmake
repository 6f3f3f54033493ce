# A Debian package of brevia, plica and their manual pages: cpack -G DEB in a
# build tree. Its dependencies are read off the programs' shared libraries
# (dpkg-shlibdeps), so they follow whatever giflib the build linked.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brevia)
set(CPACK_PACKAGE_VENDOR "brevia")
set(CPACK_PACKAGE_CONTACT "brevia maintainers <brevia@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lossless GIF shrinker")
set(CPACK_PACKAGE_DESCRIPTION
  "brevia packs the first image of a GIF, its colour table and comment into a smaller packed file (.brv) with its own LZ77 block codec, and restores it into a GIF with the same pixels, colours and comment.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
