# The Debian package (make package): CPack's DEB generator over the install
# rules, with prefix /usr. The library dependencies are computed from the
# binaries by dpkg-shlibdeps; the programs the signer runs or opens are named
# here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veloris-pdf)
set(CPACK_PACKAGE_VENDOR "Norvik GmbH")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Norvik GmbH <packaging@norvik.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sign PDF documents with a smart card (PAdES)")
# CPack indents the continuation lines of the control field itself; "." is
# the field's empty line.
set(CPACK_PACKAGE_DESCRIPTION
"Veloris PDF puts advanced or qualified electronic signatures into PDF
documents. The signing key stays on the smart card, reached through
PKCS#11; the signed file is the untouched document followed by one
incremental update that carries a PAdES signature (ETSI.CAdES.detached),
invisible or with a visible seal, optionally with an RFC 3161 timestamp.
.
The package holds the desktop program veloris-pdf (German user interface),
the command-line signer veloris-sign for batches and servers, and
veloris-verify, which checks every signature of a PDF (integrity, chain,
revocation, timestamps, changes after signing, PAdES level). Without
a configured card module both use p11-kit's proxy module, which reaches
OpenSC and every other module registered on the system.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.norvik.example/veloris-pdf)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Ghostscript converts to PDF/A (and brings the sRGB profile it embeds).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ghostscript")
# OpenSC drives most smart cards; p11-kit-modules holds the proxy module;
# xdg-utils opens the manual; wx3.2-i18n has the toolkit's German buttons.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "opensc, p11-kit-modules, xdg-utils, wx3.2-i18n")
# The demo card script needs SoftHSM2, OpenSC's pkcs11-tool and openssl;
# pdfsig checks a signed file.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "softhsm2, openssl, poppler-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
