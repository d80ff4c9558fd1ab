select '12.34'::money as m, '-5'::money as neg, '1234567.891'::money as big;
select sum(price)::money as total from shop.items;
