\dn
\df shop.*
\df add_one
