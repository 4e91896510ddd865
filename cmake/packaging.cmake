# Packaging: installed files beyond the programs, and the Debian package.
