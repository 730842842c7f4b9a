# Every outside dependency, with what it is for. All come from Debian (tools/install-deps.sh).
find_package(Qt6 6.4 REQUIRED COMPONENTS
  Core          # types, threads, files
  Gui           # images, painting
  Widgets       # windows and views
  Network       # remote control server, local socket for the single instance
  Concurrent    # thread pool helpers
  PrintSupport  # printing pages
  DBus          # file manager reveal, launcher badge
  Test)         # key and mouse events in widget tests
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)   # binary plists, keyed archives
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)         # FTP transport
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)        # zip archives
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive) # rar, 7z, tar and the rest
pkg_check_modules(UCHARDET REQUIRED IMPORTED_TARGET uchardet)    # archive entry name encodings
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1) # credential store
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0) # applications for a file type
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)     # file URIs as GLib spells them
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)  # the thumbnail banner's label
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig) # the banner's font
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-randr)   # the screen, asked before the toolkit starts
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg) # scaled JPEG decoding
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)        # PNG and APNG frames
pkg_check_modules(LIBWEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux) # WebP stills and animations
find_package(GIF REQUIRED)                                       # GIF frames and delays
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET poppler-qt6)  # PDF pages: reading and rendering
