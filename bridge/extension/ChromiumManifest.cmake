# Writes Chromium's manifest with "key" (the public key in KEY, base64 DER, one line) so the
# extension keeps its id wherever it is loaded from; without the key file, Chromium derives the
# id from the folder.
file(READ ${IN} manifest)
if(EXISTS ${KEY})
  file(READ ${KEY} key)
  string(STRIP "${key}" key)
  string(REGEX REPLACE "^{" "{\n  \"key\": \"${key}\"," manifest "${manifest}")
endif()
file(WRITE ${OUT}.part "${manifest}")
file(RENAME ${OUT}.part ${OUT})
