# Signs a setup file with osslsigncode: an Authenticode signature over SHA-256
# with the product's name as its description, and an RFC 3161 time stamp when
# a time-stamp server is named. The password of the key or PKCS#12 file is
# read by osslsigncode from PASSWORD_FILE; it never stands on a command line.
# OUTPUT appears only once it is signed.
#
#   cmake -DOSSLSIGNCODE=<osslsigncode> -DINPUT=<file> -DOUTPUT=<file>
#         -DCERTIFICATE=<PEM certificate, or PKCS#12 file> [-DKEY=<PEM key>]
#         [-DPASSWORD_FILE=<file>] [-DTIMESTAMP_URL=<url>] -DDESCRIPTION=<text> -P sign.cmake
#
# Without KEY the certificate is a PKCS#12 file that holds the key as well.
set(arguments sign -h sha256 -n "${DESCRIPTION}")
if(KEY)
  list(APPEND arguments -certs "${CERTIFICATE}" -key "${KEY}")
else()
  list(APPEND arguments -pkcs12 "${CERTIFICATE}")
endif()
if(PASSWORD_FILE)
  list(APPEND arguments -readpass "${PASSWORD_FILE}")
endif()
if(TIMESTAMP_URL)
  list(APPEND arguments -ts "${TIMESTAMP_URL}")
endif()

set(partial "${OUTPUT}.partial")
file(REMOVE "${partial}")
execute_process(COMMAND "${OSSLSIGNCODE}" ${arguments} -in "${INPUT}" -out "${partial}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  file(REMOVE "${partial}")
  message(FATAL_ERROR "osslsigncode could not sign ${INPUT}:\n${output}")
endif()
file(RENAME "${partial}" "${OUTPUT}")
