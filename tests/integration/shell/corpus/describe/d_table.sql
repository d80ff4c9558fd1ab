\d shop.items
\d people
\d shop.cheap
\d shop.items_name_idx
\d shop.order_no
\d nosuch
