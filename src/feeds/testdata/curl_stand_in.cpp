// A library named like libcurl that has none of its functions: what the
// program finds when the file of that name is not libcurl.
int quorvel_curl_stand_in = 0;
