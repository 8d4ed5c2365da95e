"""Real servers and proxies (nginx, squid, tinyproxy, mitmproxy) started by the tests, each in its
own process group on a free loopback port, with its own configuration and logs in a temporary
directory, so that they run alike as root and as a normal user."""
